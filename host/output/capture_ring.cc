/*
 * Writes captured frames either to one file or to a series of files, passing each frame to a
 * PcapWriter and replacing that writer when a limit is reached. Without rotation the writer is
 * opened up front; with it, the first frame opens the first file, and later frames are tested
 * against the time and size limits before they are written. A failure sets a flag that is not
 * cleared here, so later writes are refused and the caller can still ask for the error number and
 * file name.
 */
#include "host/output/capture_ring.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "host/output/iso_time.h"

namespace mgdump {

std::string ring_file_name(const std::string& path, uint64_t number, int64_t first_second) {
    // The extension stays last, so the name still says the format.
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot counts only inside the last path component and not as its first character after a
    // slash: "runs.d/out" and "runs/.out" have no extension, so the number and time go at the very
    // end.
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = has_extension ? path.substr(0, dot) : path;
    const std::string extension = has_extension ? path.substr(dot) : "";
    const UtcFields t = utc_fields(first_second);
    return fmt::format("{}_{:05}_{:04}{:02}{:02}{:02}{:02}{:02}{}", stem, number, t.year, t.month, t.day, t.hour,
                       t.minute, t.second, extension);
}

Expected<std::unique_ptr<CaptureRing>> CaptureRing::open(const std::string& path, bool nanosecond,
                                                         CaptureFileFormat format, const RingOptions& ring) {
    std::unique_ptr<CaptureRing> made(new CaptureRing(path, nanosecond, format, ring));
    made->name_ = path == "-" ? "standard output" : path;
    if (ring.rotates()) return made;
    auto opened = PcapWriter::open(path, nanosecond, format);
    if (!opened) return unexpected(opened.error());
    made->current_ = std::move(*opened);
    return made;
}

bool CaptureRing::fail(std::string) {
    failed_ = true;
    error_ = errno ? errno : EIO;
    return false;
}

bool CaptureRing::begin_file(int64_t first_second) {
    name_ = ring_file_name(path_, ++files_begun_, first_second);
    // Cleared so that fail() cannot pick up an errno left by an earlier call; if the open sets
    // none, fail() reports EIO.
    errno = 0;
    auto opened = PcapWriter::open(name_, nanosecond_, format_);
    if (!opened) return fail(opened.error());
    current_ = std::move(*opened);
    file_start_ = first_second;
    frames_in_file_ = 0;
    kept_.push_back(name_);
    // The ring keeps its newest files; the oldest goes once a new one exists.
    while (ring_.files && kept_.size() > *ring_.files) {
        std::remove(kept_.front().c_str());
        kept_.pop_front();
    }
    return true;
}

bool CaptureRing::end_file(uint32_t fallback_link_type) {
    if (!current_) return !failed_;
    // Saved before the writer is destroyed, so link_type() still has an answer between files and
    // after the last one.
    last_link_type_ = current_->link_type();
    const bool closed = current_->close(fallback_link_type);
    if (!closed) {
        failed_ = true;
        error_ = current_->error();
    }
    current_.reset();
    return closed;
}

CaptureRing::Written CaptureRing::write(const capture::CaptureFrame& frame) {
    if (failed_) return Written::failed;
    if (ring_.rotates()) {
        // The 32 is added to the frame's bytes as the record's overhead. With a limit of 1 kB, a
        // file at 900 bytes and a frame of 80 captured bytes, 900 + 112 exceeds 1000 and the frame
        // opens the next file; a sum of exactly 1000 would still fit.
        const uint64_t record = 32 + std::min(frame.captured, PcapWriter::snapshot_length);
        // Whole seconds, counted from the file's first frame: with a duration of 60 and a start at
        // 100, a frame at 159 stays and one at 160 rotates. A long silence makes no empty files,
        // because only a frame triggers the test.
        const bool too_late = current_ && ring_.duration_seconds &&
                              frame.time.seconds - file_start_ >= static_cast<int64_t>(*ring_.duration_seconds);
        // A file without frames is never too big, so a frame larger than the limit gets a file to
        // itself instead of rotating again.
        const bool too_big = current_ && ring_.filesize_kb && frames_in_file_ > 0 &&
                             current_->size() + record > *ring_.filesize_kb * 1000;
        if (too_late || too_big) {
            if (!end_file(frame.link_type)) return Written::failed;
        }
        if (!current_ && !begin_file(frame.time.seconds)) return Written::failed;
    }
    const Written written = current_->write(frame);
    if (written == Written::failed) {
        failed_ = true;
        error_ = current_->error();
    }
    if (written == Written::yes || written == Written::cut) ++frames_in_file_;
    return written;
}

bool CaptureRing::flush() {
    if (current_ && !current_->flush()) {
        failed_ = true;
        error_ = current_->error();
    }
    return !failed_;
}

bool CaptureRing::close(uint32_t fallback_link_type) {
    // A rotating ring that saw no frame still leaves one valid, empty file.
    if (ring_.rotates() && !current_ && files_begun_ == 0 && !failed_ && !begin_file(0)) return false;
    return end_file(fallback_link_type) && !failed_;
}

}  // namespace mgdump
