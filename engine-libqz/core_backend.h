// The engine's image backend: the one object through which the engine service
// reaches every image operation. The main thread asks it only for its name,
// version and capabilities; the image thread runs the operations, one at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine-libqz/image_results.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/job_context.h"
#include "engine-protocol/reply.h"
#include "engine-protocol/request.h"

namespace kestrova {

class CoreBackend {
 public:
  virtual ~CoreBackend() = default;

  virtual std::string_view name() const = 0;
  virtual std::optional<std::string> version() const = 0;
  virtual Capabilities capabilities() const = 0;

  virtual Expected<ProbeInfo> probe(const std::string& path, const JobContext& job) = 0;
  virtual Expected<OptimizeOutcome> optimize(const OptimizeRequest& request, const FileTarget& input,
                                             const JobContext& job) = 0;
  virtual Expected<bool> verify(const std::string& path, const JobContext& job) = 0;
  virtual Expected<PreviewResult> preview(const std::string& input, std::uint32_t max_edge,
                                          const FileTarget& output, const JobContext& job) = 0;
};

// The backend over the compression core, made once the core has started and
// its version text was read.
std::shared_ptr<CoreBackend> make_qz_backend(std::string version_text);

}  // namespace kestrova
