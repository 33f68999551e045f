// Built as a shared library inside a bundle-like folder: reports where it finds the helper.
#include "HelperLocation.h"

#include <string>

extern "C" __attribute__ ((visibility ("default"))) const char* rumbardProbeHelperPath()
{
    static std::string path;
    path = hm::web::getHelperPathBesideThisModule();
    return path.c_str();
}
