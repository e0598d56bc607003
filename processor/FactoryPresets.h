#pragma once

#include <utility>
#include <vector>

// A program is a short list of settings laid over the parameter defaults.
struct FactoryPreset
{
    const char* name;
    const char* category;
    std::vector<std::pair<const char*, float>> values;
};

// The bank of 20, built once on first use and shared by every instance.
const std::vector<FactoryPreset>& factoryPresets();
