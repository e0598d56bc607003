#include "FormantTable.h"

#include <algorithm>

FormantSet vowelToFormants (float vowel) noexcept
{
    // A NaN position fails the comparison and reads row A instead of indexing outside the table.
    const auto limited = vowel > 0.0f ? std::min (vowel, 1.0f) : 0.0f;

    // 3.9999, not 4: the next row always exists, so position 1 lands just short of U.
    const auto x = std::min (limited * 4.0f, 3.9999f);
    const auto row = (size_t) x;
    const auto t = x - (float) row;
    const auto& from = vowelFormantTable[row];
    const auto& to = vowelFormantTable[row + 1];

    std::array<float, 3 * numFormants> values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (to[i] - from[i]) * t + from[i];

    FormantSet result {};
    std::copy_n (values.begin(), numFormants, result.freqHz.begin());
    std::copy_n (values.begin() + numFormants, numFormants, result.gainDb.begin());
    std::copy_n (values.begin() + 2 * numFormants, numFormants, result.bandwidthHz.begin());
    return result;
}
