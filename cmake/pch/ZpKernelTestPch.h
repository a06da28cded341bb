// The kernel set plus the test framework, shared by the window-free kernel test programs.
#pragma once

#include "ZpKernelPch.h"

#include <random>

#include <gtest/gtest.h>
