// The application's precompiled set plus the test framework, shared by every test program that runs
// inside the Qt test main.
#pragma once

#include "ZpAppPch.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
