// The two reply shapes of the protocol and the capabilities object. Every
// builder gives one finished line without its line end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine-protocol/engine_error.h"
#include "engine-protocol/json.h"
#include "engine-protocol/request.h"

namespace kestrova {

// What the image backend can do, as the hello and capabilities replies tell.
struct Capabilities {
  std::string name;
  std::string version;
  std::vector<std::string> image_inputs;
  double max_megapixels = 0;
  double bytes_per_pixel_estimate = 0;
  bool preserves_metadata_exactly = false;
  bool cancellable_mid_file = false;
  std::vector<ResizeFit> resize_fits;
};

// {"code","coreCode","detail","errno","message","op","scope"}, absent parts left out.
Json error_object(const EngineError& error);

// {"id":<id>,"ok":true,"value":<value>}
std::string reply_ok(std::uint64_t id, const Json& value);

// {"error":{...},"id":<id or null>,"ok":false}
std::string reply_error(std::optional<std::uint64_t> id, const EngineError& error);

Json capabilities_json(const Capabilities& caps);

}  // namespace kestrova
