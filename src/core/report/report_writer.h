// Writes a report straight to the JSON text of its value: the same bytes as
// to_json_string(std::move(report).to_value()), without building that value,
// for callers that need only the text.
#pragma once

#include <string>

#include "core/report/report.h"

namespace tavrin {

std::string report_json_text(const Report& report);

}  // namespace tavrin
