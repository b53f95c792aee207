// Program entry: the start-up sequence lives in app/startup.cpp.
#include "app/startup.h"

int main() { bw::start_and_serve(); }
