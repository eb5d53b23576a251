#pragma once

// The program's version, shown in the about box and on the main window.
// This is the only place it is written down.
constexpr char VersionStr[] = "0.92";
