// The reply value of each image operation's result.
#pragma once

#include "engine-libqz/image_results.h"
#include "engine-protocol/json.h"
#include "engine-watermark/logo/logo_check.h"

namespace kestrova {

Json probe_value(const ProbeInfo& info);
Json optimize_value(const OptimizeOutcome& outcome);
Json preview_value(const PreviewResult& result);
Json logo_value(const LogoCheckResult& result);

}  // namespace kestrova
