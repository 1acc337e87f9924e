// The Picture's benchmarks: the standard frames painted through a VantorLib::Picture, against the
// same calls on the buffer (the suite's "frame/library"), grey against colour, and PaintLine
// against one Paint a spot.
#pragma once

#include <functional>
#include <string>

namespace picturebench {

// Registers "<variant>/<workload>/picture/..." for both arithmetics and every standard workload.
void Register();

// Prints the Picture's table; `ratio(a, b)` is benchmark a's time over b's in this run, 0 when
// either is missing.
void PrintRatios(const std::function<double(const std::string&, const std::string&)>& ratio);

}  // namespace picturebench
