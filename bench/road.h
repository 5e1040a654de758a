#pragma once

// The batch job's road for one image, without a window: load with tags, 32 bits, fit into the
// box, the source's profile and tags on the output, white under transparency, JPEG with the
// metadata written back. Shared by the road benchmark and the end-to-end test of the road.

#include <QString>

namespace road {

// Seconds spent in each step of one file.
struct step_times {
    double load = 0, convert = 0, scale = 0, composite = 0, save = 0;
};

// The batch job's fit into a box of box_w x box_h pixels (its pixel mode).
void fit(int w, int h, int box_w, int box_h, int& out_w, int& out_h);

// Runs the road for the file; the output goes into folder as "<base>_<w>x<h>.jpg". Returns
// the output's path, or an empty text when the file did not load or the save failed.
QString run(const QString& path, int box_w, int box_h, int quality, const QString& folder,
            step_times* times = nullptr);

}  // namespace road
