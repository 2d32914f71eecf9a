#include <velmoth_vpm/environment/velmoth_settings.hpp>

#include <fmt/format.h>

namespace velmoth_vpm::environment {

namespace {

namespace json = support::json;

constexpr json::FieldSpec fields[] = {{"ignoreOfficialRepository"}, {"ignoreCuratedRepository"}};
constexpr json::RecordShape shape{.name = "VelmothSettings", .fields = fields};

}  // namespace

json::Result<VelmothSettings> VelmothSettings::read(json::Reader& reader) {
  VelmothSettings out;
  json::Status s = json::read_record(reader, shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    auto flag = r.read_bool("a boolean");
    if (!flag) return std::unexpected(std::move(flag).error());
    (field == 0 ? out.ignore_official_repository : out.ignore_curated_repository) = *flag;
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

std::string VelmothSettings::serialize(bool ignore_official, bool ignore_curated) {
  return fmt::format("{{\n  \"ignoreOfficialRepository\": {},\n  \"ignoreCuratedRepository\": {}\n}}",
                     ignore_official, ignore_curated);
}

}  // namespace velmoth_vpm::environment
