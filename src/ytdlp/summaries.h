#pragma once

#include "ytdlp/task.h"

#include <optional>

namespace zelvo {

// "Unknown size", "{x.x} KB" below 1 MiB, else "{x.x} MB"; halves round to even.
QString format_bytes(std::optional<qint64> num_bytes);

// "Unknown" without source info, else "{size}, {ext}, {WxH | unknown res}".
QString build_source_summary(const std::optional<SourceInfo> &info);

// "{container part}, {resolution part}" for the two drop-down labels.
QString build_target_summary(const QString &fmt_label, const QString &res_label);

} // namespace zelvo
