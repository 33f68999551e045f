// Saved-state blobs from anywhere: each input is restored as it stands and again as the text of a
// blob with a valid header, so that inputs reach both the blob reader and the snapshot's JSON
// reader. A blob is taken exactly when it has the magic and its snapshot is empty or an object,
// and a refused one changes nothing. After each restore taken: the room length is usable, the
// saved blob restores to itself (and carries the restored text byte for byte when that text is
// UTF-8), and a stroke renders finite samples within the ceiling. After each input the
// processor, reset, still plays.

#include "FuzzSupport.h"

#include <VarReaders.h>

#include <cmath>

namespace
{
RumbardProcessor* processor = nullptr;

bool startsWithMagic (const std::string& bytes)
{
    return bytes.size() >= 3 && bytes.compare (0, 3, "HM1") == 0 && (bytes.size() == 3 || bytes[3] == '\0');
}

bool isObject (const juce::String& text)
{
    return hm::parseStateText (text).getDynamicObject() != nullptr;
}

// The text and flag a blob with the magic carries, read as the stream functions read them: a
// string runs to its zero byte or to the end, and a byte past the end reads as 0.
std::pair<std::string, unsigned char> contentOf (const std::string& blob)
{
    const size_t from = std::min (blob.size(), (size_t) 4);
    const size_t zero = blob.find ('\0', from);
    if (zero == std::string::npos)
        return { blob.substr (from), 0 };
    return { blob.substr (from, zero - from), zero + 1 < blob.size() ? (unsigned char) blob[zero + 1] : 0 };
}

// Restores the bytes and checks the outcome; true when the processor took them.
bool restoreAndCheck (RumbardProcessor& p, const std::string& bytes, int note)
{
    const int before = Access::stateVersion (p);
    const auto savedBefore = savedState (p);
    restore (p, bytes);
    const bool accepted = Access::stateVersion (p) != before;

    if (! startsWithMagic (bytes))
    {
        fuzz::check (! accepted, "a blob without the magic was accepted");
        fuzz::check (savedState (p) == savedBefore, "a blob without the magic changed the saved state");
        return false; // nothing changed, nothing new to render
    }

    // The magic alone (an empty snapshot) and a snapshot that is an object are taken; any other
    // snapshot is refused as a whole.
    const auto [text, flag] = contentOf (bytes);
    const bool utf8 = fuzz::isValidUtf8 ((const std::uint8_t*) text.data(), text.size());
    if (utf8)
        fuzz::check (accepted == (text.empty() || isObject (juce::String::fromUTF8 (text.data(), (int) text.size()))),
                     accepted ? "a snapshot that is no object was accepted"
                              : "a snapshot that is an object was refused");
    if (! accepted)
    {
        fuzz::check (savedState (p) == savedBefore, "a refused blob changed the saved state");
        return false;
    }
    fuzz::check (Access::stateJson (p).isEmpty() || isObject (Access::stateJson (p)),
                 "the snapshot taken is no object");
    const double room = Access::roomSize (p);
    fuzz::check (room >= 0.4 && room <= 5.0, "the restored room length is outside [0.4, 5]");

    const auto saved = savedState (p);
    if (utf8)
        fuzz::check (saved == stateBlob (text, flag != 0 ? 1 : 0), "the saved blob does not carry the restored text");

    restore (p, saved);
    fuzz::check (savedState (p) == saved, "a saved blob does not restore to itself");

    fuzz::renderAndCheck (p, 3, note);
    return true;
}

void warmUp (RumbardProcessor& p)
{
    restoreAndCheck (p, stateBlob (R"({"cfg":{"body":"war","size":40},"roomSize":3,"params":{"room":0.5}})", 1), 42);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor = &fuzz::start (warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (fuzz::overflowsJuceNumberReader (data, size))
        return 0;

    auto& p = *processor;
    const std::string bytes ((const char*) data, size);
    const auto hash = fuzz::hashOf (data, size);
    const int note = 36 + (int) (hash % 12); // each stroke kind in turn

    if (restoreAndCheck (p, bytes, note))
    {
        // A host that restores and then changes the sample rate rebuilds the engine from the text.
        p.rebuildEngine (fuzz::RATE);
        fuzz::renderAndCheck (p, 1, note);
        fuzz::reset (p);
    }

    restoreAndCheck (p, stateBlob (bytes, (unsigned char) (hash >> 8)), note);

    fuzz::reset (p);
    fuzz::checkStillPlays (p);
    fuzz::reset (p);
    return 0;
}
