/*
 * Turns queue counts into notification text and keeps the dock state, passing both to the platform
 * part. Progress and urgency go through publish, which sends the launcher state only when it
 * differs from the last one sent; notifications and file-manager requests go straight through.
 */
#include "gui/desktop_notices.h"
#include "gui/desktop_notices_platform.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

QString videos(int count)
{
    return count == 1 ? QStringLiteral("1 video") : QStringLiteral("%1 videos").arg(count);
}

const QString WHY = QStringLiteral("The status log in the window says why.");

} // namespace

NoticeText queue_finished_text(int downloaded, int failed)
{
    // Negative counts become zero first, so queue_finished_text(-3, 2) reads as two failures with
    // nothing downloaded.
    downloaded = std::max(downloaded, 0);
    failed = std::max(failed, 0);
    if (downloaded == 0 && failed == 0)
        return {QStringLiteral("Downloads finished"), QStringLiteral("No video was downloaded.")};
    if (downloaded == 0) {
        const QString what =
            failed == 1 ? QStringLiteral("The video could not be downloaded.")
                        : QStringLiteral("None of the %1 videos could be downloaded.").arg(failed);
        return {QStringLiteral("Downloads failed"), what + u' ' + WHY, true};
    }
    if (failed == 0)
        return {QStringLiteral("Downloads finished"),
                videos(downloaded) + QStringLiteral(" downloaded.")};
    // With 3 downloaded and 1 failed the body is "3 videos downloaded, 1 failed. " followed by
    // WHY.
    return {QStringLiteral("Downloads finished"),
            QStringLiteral("%1 downloaded, %2 failed. ").arg(videos(downloaded)).arg(failed) + WHY};
}

DesktopNotices::DesktopNotices(Settings settings)
    : platform_(make_desktop_notices_platform(settings))
{
}

DesktopNotices::~DesktopNotices() = default;

void DesktopNotices::set_queue_progress(std::optional<double> fraction)
{
    // NaN, like no value, hides the progress; any other fraction is clamped and rounded, so 0.4567
    // becomes 0.46 and 1.7 becomes 1.
    if (fraction && !std::isnan(*fraction)) {
        // Whole percent: a dock shows no finer step, and a fast download changes little.
        state_.progress = std::round(std::clamp(*fraction, 0.0, 1.0) * 100) / 100;
        state_.progress_visible = true;
    } else {
        state_.progress_visible = false;
    }
    publish();
}

void DesktopNotices::set_urgent(bool urgent)
{
    state_.urgent = urgent;
    publish();
}

void DesktopNotices::notify_queue_finished(int downloaded, int failed)
{
    platform_->notify(queue_finished_text(downloaded, failed));
}

void DesktopNotices::show_in_file_manager(const QString &path, std::function<void()> otherwise)
{
    platform_->show_in_file_manager(path, std::move(otherwise));
}

void DesktopNotices::publish()
{
    // shown_ starts empty, so the first publish always sends; after that, 0.451 followed by 0.454
    // rounds to the same state and sends nothing.
    if (shown_ == state_)
        return;
    shown_ = state_;
    platform_->show_launcher(state_);
}

} // namespace zelvo
