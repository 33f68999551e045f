#include "FftPlans.h"

#include <map>
#include <memory>
#include <mutex>

namespace hm
{
namespace
{
struct AlignedFloats
{
    explicit AlignedFloats (int n) : data ((float*) fftwf_malloc (sizeof (float) * (size_t) n)) {}
    ~AlignedFloats() { fftwf_free (data); }
    float* data;
};
} // namespace

RealFftPlan::RealFftPlan (int n) : size (n)
{
    // Estimated, not measured: measuring took about 3 s of the first prepareToPlay for the
    // room's sizes and made the rounding differ from run to run, for FFTs some 30% faster.
    AlignedFloats time (size), spectrum (size + 2);
    auto* complex = (fftwf_complex*) spectrum.data;
    forward = fftwf_plan_dft_r2c_1d (size, time.data, complex, FFTW_ESTIMATE);
    inverse = fftwf_plan_dft_c2r_1d (size, complex, time.data, FFTW_ESTIMATE);
}

RealFftPlan::~RealFftPlan()
{
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
}

const RealFftPlan& realFftPlan (int size)
{
    static std::mutex planner;
    static std::map<int, std::unique_ptr<RealFftPlan>> plans;
    const std::lock_guard<std::mutex> lock (planner);
    auto& plan = plans[size];
    if (plan == nullptr)
        plan.reset (new RealFftPlan (size));
    return *plan;
}
} // namespace hm
