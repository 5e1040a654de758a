#include "kv/exif/exif_tables.h"

#include <iterator>

namespace kv {

// Generated at build time from deny_list.txt, exif_block_tags.txt and iptc_block_tags.txt.
extern const std::string_view exif_tag_deny_list_names[];
extern const std::size_t exif_tag_deny_list_count;
extern const std::string_view exif_block_tags_names[];
extern const std::size_t exif_block_tags_count;
extern const std::string_view iptc_block_tags_names[];
extern const std::size_t iptc_block_tags_count;

namespace {

using namespace std::string_view_literals;

constexpr std::string_view file_extensions[] = {
    "360"sv,  "3g2"sv,  "3gp"sv,  "3gp2"sv, "3gpp"sv, "aax"sv,  "ai"sv,   "ait"sv,  "apng"sv,
    "arq"sv,  "arw"sv,  "avif"sv, "ciff"sv, "cr2"sv,  "cr3"sv,  "crm"sv,  "crw"sv,  "cs1"sv,
    "dcp"sv,  "dng"sv,  "dr4"sv,  "dvb"sv,  "eps"sv,  "eps2"sv, "eps3"sv, "epsf"sv, "erf"sv,
    "exif"sv, "exv"sv,  "f4a"sv,  "f4b"sv,  "f4p"sv,  "f4v"sv,  "fff"sv,  "flif"sv, "gif"sv,
    "gpr"sv,  "hdp"sv,  "heic"sv, "heif"sv, "hif"sv,  "icc"sv,  "icm"sv,  "iiq"sv,  "ind"sv,
    "indd"sv, "indt"sv, "insp"sv, "j2k"sv,  "jng"sv,  "jp2"sv,  "jpe"sv,  "jpeg"sv, "jpf"sv,
    "jpg"sv,  "jpm"sv,  "jps"sv,  "jpx"sv,  "jxl"sv,  "jxr"sv,  "lrv"sv,  "m4a"sv,  "m4b"sv,
    "m4p"sv,  "m4v"sv,  "mef"sv,  "mie"sv,  "mng"sv,  "mos"sv,  "mov"sv,  "mp4"sv,  "mpo"sv,
    "mqv"sv,  "mrw"sv,  "nef"sv,  "nrw"sv,  "orf"sv,  "ori"sv,  "pbm"sv,  "pdf"sv,  "pef"sv,
    "pgm"sv,  "png"sv,  "ppm"sv,  "ps"sv,   "ps2"sv,  "ps3"sv,  "psb"sv,  "psd"sv,  "psdt"sv,
    "qt"sv,   "raf"sv,  "raw"sv,  "rw2"sv,  "rwl"sv,  "sr2"sv,  "srw"sv,  "thm"sv,  "tif"sv,
    "tiff"sv, "vrd"sv,  "wdp"sv,  "x3f"sv,  "xmp"sv,
};

constexpr std::string_view never_copied_tags[] = {
    // A raw converter's look: the output is no raw file. Its structure too, which a copy that
    // leaves out its fields one by one brings along with them.
    "Look"sv,
    "LookAmount"sv,
    "LookGroup"sv,
    "LookName"sv,
    "LookParametersCameraProfile"sv,
    "LookParametersConvertToGrayscale"sv,
    "LookParametersLookTable"sv,
    "LookParametersProcessVersion"sv,
    "LookParametersToneCurvePV2012"sv,
    "LookParametersToneCurvePV2012Blue"sv,
    "LookParametersToneCurvePV2012Green"sv,
    "LookParametersToneCurvePV2012Red"sv,
    "LookParametersVersion"sv,
    "LookSupportsAmount"sv,
    "LookSupportsMonochrome"sv,
    "LookSupportsOutputReferred"sv,
    "LookUuid"sv,
    "OverrideLookVignette"sv,
    // The source's own structure; the output has its own.
    "SamplesPerPixel"sv,
    "Compression"sv,
    "RowsPerStrip"sv,
    "BitsPerSample"sv,
    "ThumbnailLength"sv,
    "ThumbnailOffset"sv,
    "PhotoshopThumbnail"sv,
    // The thumbnail's data, stored where ThumbnailOffset points: copied, the source's thumbnail
    // would no longer show the output (nor stand upright once the output is turned).
    "ThumbnailImage"sv,
    // Copied, the source's permissions would make the output read-only when the source is.
    "FilePermissions"sv,
};

// Those of ExifTool 12.57's EXIF tags that its writer avoids creating in EXIF where another
// group has a tag of the name.
constexpr std::string_view created_elsewhere[] = {
    "Brightness"sv, "Converter"sv,     "Exposure"sv, "Lens"sv,       "MoireFilter"sv,
    "Rating"sv,     "RatingPercent"sv, "Shadows"sv,  "Smoothness"sv,
};

constexpr std::string_view file_date_tags[] = {
    "FileAccessDate"sv,
    "FileCreateDate"sv,
    "FileModifyDate"sv,
};

}  // namespace

const std::vector<std::string_view> exif_tag_deny_list(exif_tag_deny_list_names,
                                                       exif_tag_deny_list_names +
                                                           exif_tag_deny_list_count);

const std::vector<std::string_view> exif_block_tags(exif_block_tags_names,
                                                    exif_block_tags_names + exif_block_tags_count);

const std::vector<std::string_view> iptc_block_tags(iptc_block_tags_names,
                                                    iptc_block_tags_names + iptc_block_tags_count);

const std::vector<std::string_view> exif_tags_created_elsewhere(std::begin(created_elsewhere),
                                                                std::end(created_elsewhere));

const std::vector<std::string_view> exif_never_copied_tags(std::begin(never_copied_tags),
                                                           std::end(never_copied_tags));

const std::set<std::string_view> exif_file_extensions(std::begin(file_extensions),
                                                      std::end(file_extensions));

const std::vector<std::string_view> exif_file_date_tags(std::begin(file_date_tags),
                                                        std::end(file_date_tags));

}  // namespace kv
