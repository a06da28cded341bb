// When this program was built, as "Sat Dec 12 15:49:27 2026"; fixed at compile time.
#pragma once

const char* zpBuildDate();
