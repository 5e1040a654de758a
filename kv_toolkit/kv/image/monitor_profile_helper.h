#pragma once

#include <lcms2.h>

#include <QString>

namespace kv {

// Readable texts of a Little CMS profile ("en", "US"); empty for none.
class monitor_profile_helper {
public:
    static QString profile_info(cmsHPROFILE profile, cmsInfoType info);
    static QString profile_description(cmsHPROFILE profile);
    static QString profile_manufacturer(cmsHPROFILE profile);
    static QString profile_model(cmsHPROFILE profile);
};

}  // namespace kv
