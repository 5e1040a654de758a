#include <climits>
#include <cmath>
#include <cstdint>

#include "batch_road.h"

namespace {

// A field's text as a number; a text that does not read as a finite number counts as 0.
double field_number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Truncated towards zero, at least 1 (NaN too); INT_MAX for a side that does not fit an int.
int side(double value) {
    const double whole = std::trunc(value);
    if (!(whole >= 1.0)) return 1;
    if (whole >= double(INT_MAX)) return INT_MAX;
    return int(whole);
}

}  // namespace

batch_parameters read_batch_parameters(bool custom, bool percent, const QString& res_x,
                                       const QString& res_y, double fader_value,
                                       const QString& suffix) {
    batch_parameters p;
    if (!custom) return p;
    const double x = field_number(res_x);
    p.percent = percent;
    p.box_width = side(x);
    p.box_height = side(field_number(res_y));
    p.percentage = x < 0.1 ? 0.1 : x;
    const double q = std::isfinite(fader_value) ? std::trunc(fader_value) : 0.0;
    p.quality = q > INT_MAX ? INT_MAX : q < INT_MIN ? INT_MIN : int(q);
    p.suffix = suffix.toUtf8().toStdString();
    return p;
}

namespace {

// A positive whole number that fits an int.
bool whole_side(double value) {
    return value >= 1.0 && value <= double(INT_MAX) && std::trunc(value) == value;
}

}  // namespace

// Each fitted side is box * other / side, so an exact quotient (a source of the box's own
// ratio) stays whole: w / (w / h) in floating point can fall just under h.
void fit_inside(double w, double h, double box_w, double box_h, int* out_w, int* out_h) {
    if (whole_side(w) && whole_side(h) && whole_side(box_w) && whole_side(box_h)) {
        const int64_t iw = int64_t(w), ih = int64_t(h), bw = int64_t(box_w), bh = int64_t(box_h);
        if (iw * bh > bw * ih) {
            *out_w = int(bw);
            *out_h = side(double(bw * ih / iw));
        } else {
            *out_w = side(double(iw * bh / ih));
            *out_h = int(bh);
        }
        return;
    }
    if (w * box_h > box_w * h) {
        *out_w = side(box_w);
        *out_h = side(box_w * h / w);
    } else {
        *out_w = side(w * box_h / h);
        *out_h = side(box_h);
    }
}

void output_size(const batch_parameters& parameters, int w, int h, int* out_w, int* out_h) {
    if (parameters.percent) {
        // Multiplied first, then divided, as the job has always computed it. The box has the
        // source's own ratio, so the fit is the box itself.
        *out_w = side(double(w) * parameters.percentage / 100.0);
        *out_h = side(double(h) * parameters.percentage / 100.0);
    } else {
        fit_inside(w, h, parameters.box_width, parameters.box_height, out_w, out_h);
    }
}

QString remaining_time_text(size_t total, size_t done, int64_t elapsed_us) {
    const double elapsed = static_cast<double>(elapsed_us) / 1000000.0;
    const int seconds = static_cast<int>(static_cast<double>(total - done + 1) *
                                         (elapsed / static_cast<double>(done)));
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}
