/*
 * Checks the calibration helpers and how the processor applies their result. It covers the plan of
 * blocks and strokes for each rate, the clamping of gains to [0.02, 80] including NaN and
 * infinities, and whether a measurement repeats and depends on configuration and rate. Access
 * reaches into the processor to wait for, start and inject calibrations. That lets the last test
 * feed it results from an old generation or another rate and see them refused.
 */
#include <ProcessorAccess.h>

#include <Calibration.h>
#include <EngineTables.h>
#include <VarReaders.h>
#include <gtest/gtest.h>

TEST (Calibration, BlocksAndStrokesPerRate)
{
    struct Case
    {
        double rate;
        int blocks, every, strokes;
    };
    // The expected values follow from about 2 s of 128-sample blocks with a stroke every half
    // second. At 48000 that is ceil(96000 / 128) = 750 blocks and floor(24000 / 128 + 0.5) = 188,
    // so strokes fall at blocks 0, 188, 376 and 564, four in all. At rate 1 the interval is held
    // at 1, and the single block holds one stroke.
    const Case cases[] = { { 48000, 750, 188, 4 }, { 44100, 690, 172, 5 }, { 96000, 1500, 375, 4 },
                           { 22050, 345, 86, 5 },  { 128, 2, 1, 2 },       { 100, 2, 1, 2 },
                           { 1, 1, 1, 1 } };
    for (const auto& c : cases)
    {
        const auto plan = hm::calibrationPlan (c.rate);
        EXPECT_EQ (plan.blocks, c.blocks) << c.rate;
        EXPECT_EQ (plan.every, c.every) << c.rate;
        int strokes = 0;
        for (int b = 0; b < plan.blocks; ++b)
            strokes += plan.strokeAt (b);
        EXPECT_EQ (strokes, c.strokes) << c.rate;
    }
    const auto at48k = hm::calibrationPlan (48000);
    for (int b : { 0, 188, 376, 564 })
        EXPECT_TRUE (at48k.strokeAt (b));
}

TEST (Calibration, LimitsAndNonNumbers)
{
    // NaN is clamped to the upper limit, and each infinity to the limit on its side.
    EXPECT_EQ (hm::limitCalibration (std::nan ("")), 80.0);
    EXPECT_EQ (hm::limitCalibration (1e12), 80.0);
    EXPECT_EQ (hm::limitCalibration (0.0), 0.02);
    EXPECT_EQ (hm::limitCalibration (-HUGE_VAL), 0.02);
    EXPECT_EQ (hm::limitCalibration (1.5), 1.5);
}

TEST (Calibration, MeasurementIsDeterministic)
{
    const auto war =
        hm::configFromVar (juce::JSON::parse (R"({"body":"war","skin":"goatskin","beater":"felt","size":28})"));
    const double a = hm::measureCalibration (DEFAULT_CFG, 48000);
    EXPECT_EQ (hm::measureCalibration (DEFAULT_CFG, 48000), a);
    EXPECT_GT (a, 0.02);
    EXPECT_LT (a, 80.0);
    EXPECT_NE (hm::measureCalibration (war, 48000), a);
    EXPECT_NE (hm::measureCalibration (DEFAULT_CFG, 44100), a);

    // Very low rates run without dividing by zero.
    for (double rate : { 127.0, 100.0, 1.0 })
    {
        const double g = hm::measureCalibration (DEFAULT_CFG, rate);
        EXPECT_GE (g, 0.02) << rate;
        EXPECT_LE (g, 80.0) << rate;
    }
}

TEST (Calibration, ProcessorAppliesTheMeasurementOfItsConfiguration)
{
    RumbardProcessor p;
    Access::waitForCalibration (p);
    // A new processor calibrates its default configuration at 48000.
    EXPECT_EQ (Access::engine (p).params.calib, hm::measureCalibration (DEFAULT_CFG, 48000));

    // Whatever the live parameters: a calibration measures with the defaults and changes only calib.
    restore (
        p,
        stateBlob (R"({"cfg":{"body":"frame","beater":"hand","size":20},"params":{"master":0.1,"damp":3,"crack":0}})"));
    Access::waitForCalibration (p);
    auto& e = Access::engine (p);
    const auto frame = hm::configFromVar (Access::cfg (p));
    EXPECT_EQ (e.params.calib, hm::measureCalibration (frame, 48000));
    // The restored live parameters stay as they were through the calibration.
    EXPECT_EQ (e.params.master, 0.1);
    EXPECT_EQ (e.params.damp, 3.0);
    EXPECT_EQ (e.params.crack, 0.0);
}

TEST (Calibration, OnlyTheNewestResultAtTheCurrentRateIsApplied)
{
    RumbardProcessor p;
    Access::waitForCalibration (p);
    const int gen = Access::calibGeneration (p);
    auto& e = Access::engine (p);

    // A result lands only when its generation is the current one and its rate is the engine's. A
    // result that lands is still clamped, so 1e9 becomes 80.
    Access::applyCalibration (p, gen - 1, 48000, 5.0); // overtaken by a newer request
    Access::applyCalibration (p, gen, 44100, 5.0);     // measured at another rate
    EXPECT_NE (e.params.calib, 5.0);
    Access::applyCalibration (p, gen, 48000, 5.0);
    EXPECT_EQ (e.params.calib, 5.0);
    Access::applyCalibration (p, gen, 48000, 1e9);
    EXPECT_EQ (e.params.calib, 80.0);

    // Two requests in quick succession: the second one's result lands.
    restore (p, stateBlob (R"({"cfg":{"body":"war"}})"));
    restore (p, stateBlob (R"({"cfg":{"body":"frame","size":14}})"));
    Access::waitForCalibration (p);
    EXPECT_EQ (Access::engine (p).params.calib, hm::measureCalibration (hm::configFromVar (Access::cfg (p)), 48000));

    // A rate change while a job is queued: the old engine's job is dropped, the new one's lands.
    Access::startCalibration (p);
    // Changing the rate while a job is queued must drop that job, so the wait ends with the 44100
    // measurement in place.
    p.prepareToPlay (44100, 128);
    Access::waitForCalibration (p);
    EXPECT_EQ (Access::engine (p).params.calib, hm::measureCalibration (hm::configFromVar (Access::cfg (p)), 44100));
}
