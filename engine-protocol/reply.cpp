/*
 * Renders results, errors and backend capabilities as the JSON the protocol sends. error_object
 * and capabilities_json build plain objects, while reply_ok and reply_error wrap a value or an
 * error in the outer shape and turn it into text. Keys are sorted on output, so the order of the
 * put calls does not affect the line.
 */
#include "engine-protocol/reply.h"

namespace kestrova {

Json error_object(const EngineError& error) {
  JsonObject o;
  o.put("code", error_kind_name(error.kind));
  o.put("message", error.message);
  o.put("scope", error.scope == ErrorScope::file ? "file" : "engine");
  // "op" appears only for a file access, so errors with direction none leave it out.
  if (error.direction != Direction::none)
    o.put("op", error.direction == Direction::read ? "read" : "write");
  if (error.errno_name) o.put("errno", *error.errno_name);
  if (error.core_code) o.put("coreCode", *error.core_code);
  if (error.detail) o.put("detail", *error.detail);
  // The move selects the overload of json() that gives up the tree instead of copying it.
  return std::move(o).json();
}

std::string reply_ok(std::uint64_t id, const Json& value) {
  JsonObject o;
  o.put("id", id).put("ok", true).put("value", value);
  return to_json_text(o.json());
}

std::string reply_error(std::optional<std::uint64_t> id, const EngineError& error) {
  JsonObject o;
  o.put("error", error_object(error));
  // A null id marks a failure for which no usable request id was read.
  o.put("id", id ? Json(*id) : Json(nullptr));
  o.put("ok", false);
  return to_json_text(o.json());
}

Json capabilities_json(const Capabilities& caps) {
  std::vector<std::string> fits;
  fits.reserve(caps.resize_fits.size());
  for (ResizeFit fit : caps.resize_fits) fits.emplace_back(resize_fit_name(fit));
  JsonObject o;
  o.put("id", caps.name)
      .put("version", caps.version)
      .put("imageInputs", caps.image_inputs)
      .put("maxMegapixels", caps.max_megapixels)
      .put("bytesPerPixelEstimate", caps.bytes_per_pixel_estimate)
      .put("preservesMetadataExactly", caps.preserves_metadata_exactly)
      .put("cancellableMidFile", caps.cancellable_mid_file)
      .put("resizeFits", fits);
  return std::move(o).json();
}

}  // namespace kestrova
