#include "host/render/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include "platform/ascii.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace render {

namespace {

// A face the gauges name that a Linux machine seldom has, and its stand-in.
struct FaceSubstitute {
    std::string_view face;
    const char* family;
};

constexpr FaceSubstitute face_substitutes[] = {
    {.face = "Glass Gauge", .family = "DSEG7 Classic"}, // seven-segment readouts
    {.face = "Tahoma", .family = "DejaVu Sans"},        // radio readouts, drawn bold
};

// Every other missing face.
constexpr const char* fallback_family = "DejaVu Sans";

// Releases a fontconfig pattern.
struct PatternRelease {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternRelease>;

// fontconfig's best installed match for a family at a Windows weight.
Pattern match_family(const std::string& family, int32_t weight) {
    Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                        FcWeightFromOpenType(std::clamp(weight <= 0 ? 400 : weight, 1, 1000)));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) {
        throw std::runtime_error("fonts: fontconfig finds no font at all");
    }
    return match;
}

// Whether a match is of the family asked for: fontconfig answers with its
// default face when nothing of that name is installed.
bool is_family(FcPattern* match, std::string_view family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (platform::equal_nocase(reinterpret_cast<const char*>(name), family)) {
            return true;
        }
    }
    return false;
}

// The family that stands in for a missing face.
const char* substitute_family(std::string_view face_name) {
    const auto* entry = std::ranges::find_if(face_substitutes, [&](const FaceSubstitute& s) {
        return platform::equal_nocase(s.face, face_name);
    });
    return entry == std::end(face_substitutes) ? fallback_family : entry->family;
}

// A resolved font that releases its face when the cache goes.
struct CachedFont {
    ResolvedFont font;
    CachedFont(ResolvedFont resolved) : font(std::move(resolved)) {}
    CachedFont(const CachedFont&) = delete;
    CachedFont& operator=(const CachedFont&) = delete;
    ~CachedFont() { cairo_font_face_destroy(font.face); }
};

// Resolves without the cache.
ResolvedFont resolve_uncached(const std::string& face_name, int32_t weight) {
    Pattern match = match_family(face_name, weight);
    const bool substituted = !is_family(match.get(), face_name);
    if (substituted) {
        match = match_family(substitute_family(face_name), weight);
    }
    FcChar8* family = nullptr;
    FcPatternGetString(match.get(), FC_FAMILY, 0, &family);
    return {.family = reinterpret_cast<const char*>(family),
            .substituted = substituted,
            .face = cairo_ft_font_face_create_for_pattern(match.get())};
}

} // namespace

const ResolvedFont& resolve_font(std::string_view face_name, int32_t weight) {
    static std::mutex lock;
    static std::map<std::pair<std::string, int32_t>, CachedFont> cache;
    const std::scoped_lock hold(lock);
    std::pair<std::string, int32_t> key(face_name, weight);
    auto found = cache.find(key);
    if (found == cache.end()) {
        ResolvedFont resolved = resolve_uncached(key.first, weight);
        found = cache.try_emplace(std::move(key), std::move(resolved)).first;
    }
    return found->second.font;
}

} // namespace render
