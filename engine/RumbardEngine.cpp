/*
 * Sets up the engine with the rate limited to a usable range and each field at a known start, then
 * applies the default configuration. setParam and release change controls between renders:
 * setParam stores a value through the PARAM_FIELDS entry whose name matches and recomputes what
 * depends on it.
 */
#include "RumbardEngine.h"

#include "PerArch.h"

#include "Usable.h"

RumbardEngine::RumbardEngine (double sampleRate)
    : sr (usable::sampleRate (sampleRate)),
      params (PARAM_DEFAULTS),
      cfg (DEFAULT_CFG),
      seed (0x51ed27u),
      clock (0),
      hits (0),
      roll (0),
      rollNext (0),
      rollVel (0),
      rollSide (1),
      body (nullptr),
      skin (nullptr),
      beater (nullptr),
      N (NMODES),
      version (0),
      hF {},
      hT {},
      hBase {},
      hG {},
      f01 (0),
      hoopKnock {},
      shellKick (0),
      fPulse {},
      fRead (0),
      glideAmt (0),
      glideF (1),
      blockCount (0),
      mute (0),
      muteDelay (0),
      curPos (0),
      wideBanks (perArch::wideVectors())
{
    events.reserve (256);
    hand.prepare (sr);
    configure (EngineConfig { DEFAULT_CFG });
}

void RumbardEngine::setParam (const std::string& name, double v)
{
    // A name that matches no entry changes nothing.
    for (const auto& field : PARAM_FIELDS)
    {
        if (name != field.name)
            continue;

        params.*field.member = v;

        // Position reaches the mode gains only through setPos, and tension, bend, damp and press
        // reach the tuning only through retune.
        if (name == "pos")
            setPos (v);
        else if (name == "tension" || name == "bend" || name == "damp" || name == "press")
            retune();
        return;
    }
}

void RumbardEngine::release (const std::string& kind)
{
    if (kind == "roll")
        roll = 0;
    else if (kind == "choke")
        params.choke = 0;
}
