#include "ytdlp/summaries.h"

#include "ytdlp/choices.h"

namespace zelvo {

namespace {

constexpr qint64 KIB = 1024;
constexpr qint64 MIB = 1024 * 1024;

// num / divisor to one decimal, halves to the even tenth, in integers so that no binary
// fraction or locale takes part.
QString tenths_text(qint64 num, qint64 divisor)
{
    const qint64 whole = num / divisor;
    const qint64 scaled_rest = (num % divisor) * 10;
    qint64 tenths = whole * 10 + scaled_rest / divisor;
    const qint64 remainder = scaled_rest % divisor;
    if (2 * remainder > divisor || (2 * remainder == divisor && tenths % 2 != 0))
        ++tenths;
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

} // namespace

QString format_bytes(std::optional<qint64> num_bytes)
{
    if (!num_bytes || *num_bytes <= 0)
        return QStringLiteral("Unknown size");
    if (*num_bytes < MIB)
        return tenths_text(*num_bytes, KIB) + QStringLiteral(" KB");
    return tenths_text(*num_bytes, MIB) + QStringLiteral(" MB");
}

QString build_source_summary(const std::optional<SourceInfo> &info)
{
    if (!info)
        return QStringLiteral("Unknown");
    const bool has_frame = info->width && info->height && *info->width != 0 && *info->height != 0;
    const QString resolution = has_frame ? QString::number(*info->width) + QLatin1Char('x') +
                                               QString::number(*info->height)
                                         : QStringLiteral("unknown res");
    return format_bytes(info->size_bytes) + QStringLiteral(", ") + info->ext +
           QStringLiteral(", ") + resolution;
}

QString build_target_summary(const QString &fmt_label, const QString &res_label)
{
    // A label the lists do not have: the original container, and the resolution as given.
    const std::optional<ContainerChoice> container = container_choice(fmt_label);
    const std::optional<ResolutionChoice> resolution = resolution_choice(res_label);
    return (container ? container->summary : container_choices().first().summary) +
           QStringLiteral(", ") + (resolution ? resolution->summary : res_label);
}

} // namespace zelvo
