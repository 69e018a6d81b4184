#pragma once
// The library is built with hidden visibility; what other libraries of the system
// (and the tests) call is marked here.
#define CORVANE_API __attribute__((visibility("default")))
#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))
