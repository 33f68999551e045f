/*
 * Builds and reads the test's copy of the state blob and the snapshots around it: makeBlob and
 * readBlob handle the same three fields in the same order, restoredSnapshotText builds the JSON a
 * host restores, and the two checks compare a page's snapshot against what each load should give,
 * by kind as well as by value.
 */
#include "SavedState.h"

namespace deliverables
{
juce::MemoryBlock makeBlob (const juce::String& text, bool flag)
{
    juce::MemoryOutputStream out;
    // The tag, the text and the flag go in this order, which is the order readBlob reads them back
    // in.
    out.writeString ("HM1");
    out.writeString (text);
    out.writeByte (flag ? 1 : 0);
    return out.getMemoryBlock();
}

std::optional<Blob> readBlob (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream in (data, false);
    // Only the tag is checked; the text and the flag are then taken as the stream yields them.
    if (in.readString() != "HM1")
        return std::nullopt;
    Blob b;
    b.text = in.readString();
    b.pageSnapshot = in.readByte() != 0;
    return b;
}

juce::String savedSoundName()
{
    return juce::String::fromUTF8 ("Sauv\xc3\xa9 </script>");
}

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o.get());
}

juce::var soundConfig()
{
    return object (
        { { "body", "frame" }, { "skin", "goat" }, { "surface", "oak" }, { "beater", "hand" }, { "size", 16 } });
}

// Both the kind and the value must match, so, for example, a number 0 where the bool false is
// expected counts as a mismatch.
bool is (const juce::var& v, const juce::var& expected)
{
    return v.hasSameTypeAs (expected) && v == expected;
}
} // namespace

juce::String restoredSnapshotText()
{
    const auto sound =
        object ({ { "name", savedSoundName() },
                  { "c", soundConfig() },
                  { "s", object ({ { "crack", 0.5 }, { "snare", 0.45 }, { "tension", 2.0 }, { "room", 0.25 } }) } });
    // The saved sounds travel as JSON text inside the snapshot, here a one-item list;
    // checkRestoredSnapshot parses that text back.
    const auto snapshot =
        object ({ { "cfg", soundConfig() },
                  { "params", object ({ { "crack", 0.5 }, { "snare", 0.45 }, { "tension", 2.0 }, { "room", 0.25 } }) },
                  { "sel", object ({ { "user", true }, { "i", 0 } }) },
                  { "edited", false },
                  { "name", savedSoundName() },
                  { "user", juce::JSON::toString (juce::Array<juce::var> { sound }, true) } });
    return juce::JSON::toString (snapshot, true);
}

juce::String checkFirstSnapshot (const juce::var& s)
{
    if (! s.isObject())
        return "no snapshot";
    if (! is (s["name"], "Great Drum"))
        return "name " + s["name"].toString();
    if (! is (s["sel"]["user"], false) || ! is (s["sel"]["i"], 0))
        return "sel " + juce::JSON::toString (s["sel"], true);
    if (! is (s["edited"], false))
        return "edited " + s["edited"].toString();
    // roomSize only has to be a number; its value is not compared.
    if (! s["roomSize"].isDouble() && ! s["roomSize"].isInt())
        return "no roomSize";
    if (! is (s["cfg"]["body"], "great"))
        return "cfg " + juce::JSON::toString (s["cfg"], true);
    return {};
}

juce::String checkRestoredSnapshot (const juce::var& s)
{
    if (! s.isObject())
        return "no snapshot";
    if (! s["roomSize"].isDouble() && ! s["roomSize"].isInt())
        return "no roomSize (not sent by a page)";
    if (! is (s["name"], savedSoundName()))
        return "name " + s["name"].toString();
    if (! is (s["sel"]["user"], true) || ! is (s["sel"]["i"], 0))
        return "sel " + juce::JSON::toString (s["sel"], true);
    // The saved sounds arrive as text, so they are parsed again; anything other than a one-item
    // array whose item carries the saved name fails.
    const auto list = juce::JSON::parse (s["user"].toString());
    if (! list.isArray() || list.size() != 1 || ! is (list[0]["name"], savedSoundName()))
        return "user " + s["user"].toString();
    if (! is (s["cfg"]["body"], "frame") || ! is (s["cfg"]["beater"], "hand"))
        return "cfg " + juce::JSON::toString (s["cfg"], true);
    return {};
}
} // namespace deliverables
