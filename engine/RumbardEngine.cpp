#include "RumbardEngine.h"

#include "Usable.h"

RumbardEngine::RumbardEngine (double sampleRate)
    : sr (usable::sampleRate (sampleRate)),
      params (PARAM_DEFAULTS),
      cfg (DEFAULT_CFG),
      seed (0x51ed27u),
      clock (0),
      hits (0),
      limEnv (0),
      roll (0),
      rollNext (0),
      rollVel (0),
      rollSide (1),
      body (nullptr),
      skin (nullptr),
      beater (nullptr),
      N (NMODES),
      version (0),
      hF {}, hT {}, hBase {}, hG {}, ha1 {}, ha2 {}, hb {}, hy1 {}, hy2 {},
      ca1 {}, ca2 {}, cb {}, cy1 {}, cy2 {}, cx {},
      sa1 {}, sa2 {}, sb {}, sy1 {}, sy2 {},
      f01 (0), ba1 (0), ba2 (0), bbb (0), by1 (0), by2 (0), boomAmt (0),
      fPulse {},
      fRead (0),
      clickEnv (0), clickLp (0), clickHp (0), clickX (0), shellKick (0), snEnv (0),
      nbC {}, nbG {}, nbS {}, nbT {}, nbPk {}, nbPt {}, nbRise {}, nbD {}, nbTail {},
      nbOn (0),
      snC {}, snS {},
      glideAmt (0), glideF (1),
      blockCount (0), mute (0), muteDelay (0),
      prevL (0), prevR (0), dcL (0), dcR (0), dcxL (0), dcxR (0),
      curPos (0)
{
    events.reserve (256);
    handMemo.prepare (sr);
    handLength = usable::roundHalfUp<std::int32_t> (0.25 * sr);
    configure (EngineConfig { DEFAULT_CFG });
}

void RumbardEngine::setParam (const std::string& name, double v)
{
    for (const auto& field : PARAM_FIELDS)
    {
        if (name != field.name)
            continue;

        params.*field.member = v;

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
