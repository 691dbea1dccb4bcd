#pragma once

// What every UI test program includes, Qt's test library and the window's
// own headers: parsed once per build rather than once per program.
#include <QSignalSpy>
#include <QTest>

#include "ui_harness.hpp"
