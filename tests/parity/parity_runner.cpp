// Plays a scripted session through the native engine and writes everything it produces as one
// stream of little-endian doubles, for comparison with the page's script engine.
//
//   parity_runner SESSION OUT
//
// SESSION is a text file of commands, one a line (blank lines and lines starting with # are
// skipped). Tokens are separated by blanks; a token in double quotes may hold blanks or be
// empty. Numbers are read by strtod, so nan, inf and -inf are numbers too.
//
//   engine SR                          a new engine at sample rate SR (replaces the last one)
//   config BODY SKIN SURFACE BEATER SIZE   a field "-" is left out (the default)
//   param NAME VALUE
//   trigger KIND VEL [POS]             POS "-" or "null", or no POS at all: no position (NaN)
//   release KIND
//   render N | renderL N | renderR N   N samples; appends L then R, or only the named channel
//                                      (the other output pointer is null)
//   renderNone N                       N samples with both output pointers null; appends nothing
//   probe                              appends the engine's state (see writeProbe)
//   calib BODY SKIN SURFACE BEATER SIZE SR
//                                      appends the loudness calibration gain, measured with
//                                      air 0.3 (the page's default)

#include "RumbardEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> tokens (const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size())
    {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')
        {
            ++i;
            continue;
        }
        if (line[i] == '"')
        {
            const size_t end = line.find ('"', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error ("unterminated quote");
            out.push_back (line.substr (i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        out.push_back (line.substr (i, end - i));
        i = end;
    }
    return out;
}

double number (const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        throw std::runtime_error ("not a number: " + text);
    return v;
}

// A configuration from five tokens; "-" is a field the page leaves out, which takes its default.
EngineConfig configAt (const std::vector<std::string>& t, size_t first)
{
    auto text = [&] (size_t i, const std::string& fallback)
    { return t.at (first + i) == "-" ? fallback : t[first + i]; };
    return { text (0, DEFAULT_CFG.body), text (1, DEFAULT_CFG.skin), text (2, DEFAULT_CFG.surface),
             text (3, DEFAULT_CFG.beater), t.at (first + 4) == "-" ? DEFAULT_CFG.size : number (t[first + 4]) };
}

// The state the page is sent (layout and frame) plus the clock, generator and queue, which show
// the first divergence long before it is heard.
void writeProbe (const RumbardEngine& e, std::vector<double>& out)
{
    out.insert (out.end(),
                { (double) e.version, (double) e.N, (double) e.hits, (double) e.clock, (double) e.seed,
                  (double) e.events.size(), (double) e.roll, e.curPos, e.glideF, std::fabs (e.boom.y1), e.params.choke,
                  e.f01, e.output.limiterEnv });
    out.insert (out.end(), e.men.begin(), e.men.end());
    out.insert (out.end(), e.mF.begin(), e.mF.end());
}

// The loudness measurement with the script engine's parameter defaults (air 0.3).
double calibrate (const EngineConfig& cfg, double sr)
{
    RumbardEngine e (sr);
    e.setParam ("air", 0.3);
    e.configure (cfg);
    e.setParam ("master", 0.02);
    const int blocks = (int) std::ceil (2 * sr / 128);
    const int every = std::max (1, (int) std::floor (0.5 * sr / 128 + 0.5));
    float L[128], R[128];
    double sum = 0, count = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b % every == 0)
            e.trigger ("hit", 0.8, std::nan (""));
        e.process (L, R, 128);
        for (float s : L)
        {
            const double v = (double) s / 0.02;
            sum = sum + v * v;
            count = count + 1;
        }
    }
    const double rms = std::sqrt (sum / std::max (1.0, count)) + 1e-9;
    double g = std::pow (0.19952623149688797 / rms, 0.7);
    g = g < 80 ? g : 80;
    g = g > 0.02 ? g : 0.02;
    return g;
}

void run (std::istream& in, std::vector<double>& out)
{
    std::unique_ptr<RumbardEngine> engine;
    std::vector<float> L, R;
    std::string line;
    int lineNo = 0;

    auto live = [&engine]() -> RumbardEngine&
    {
        if (engine == nullptr)
            throw std::runtime_error ("no engine yet");
        return *engine;
    };

    while (std::getline (in, line))
    {
        ++lineNo;
        try
        {
            const auto t = tokens (line);
            if (t.empty() || t[0][0] == '#')
                continue;
            const std::string& cmd = t[0];

            if (cmd == "engine")
                engine = std::make_unique<RumbardEngine> (number (t.at (1)));
            else if (cmd == "config")
                live().configure (configAt (t, 1));
            else if (cmd == "param")
                live().setParam (t.at (1), number (t.at (2)));
            else if (cmd == "trigger")
            {
                const bool noPos = t.size() < 4 || t[3] == "-" || t[3] == "null";
                live().trigger (t.at (1), number (t.at (2)), noPos ? std::nan ("") : number (t[3]));
            }
            else if (cmd == "release")
                live().release (t.at (1));
            else if (cmd == "renderNone")
                live().process (nullptr, nullptr, (int) number (t.at (1)));
            else if (cmd == "render" || cmd == "renderL" || cmd == "renderR")
            {
                const int n = (int) number (t.at (1));
                L.assign ((size_t) std::max (n, 0), 0.0f);
                R.assign ((size_t) std::max (n, 0), 0.0f);
                const bool left = cmd != "renderR", right = cmd != "renderL";
                live().process (left ? L.data() : nullptr, right ? R.data() : nullptr, n);
                if (left)
                    out.insert (out.end(), L.begin(), L.end());
                if (right)
                    out.insert (out.end(), R.begin(), R.end());
            }
            else if (cmd == "probe")
                writeProbe (live(), out);
            else if (cmd == "calib")
                out.push_back (calibrate (configAt (t, 1), number (t.at (6))));
            else
                throw std::runtime_error ("unknown command " + cmd);
        }
        catch (const std::exception& e)
        {
            std::ostringstream msg;
            msg << "line " << lineNo << ": " << e.what();
            throw std::runtime_error (msg.str());
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: parity_runner SESSION OUT\n");
        return 2;
    }
    std::ifstream in (argv[1]);
    if (! in)
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<double> out;
    try
    {
        run (in, out);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }
    std::ofstream file (argv[2], std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.data()), (std::streamsize) (out.size() * sizeof (double)));
    return file ? 0 : 1;
}
