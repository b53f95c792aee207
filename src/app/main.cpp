// Program entry: the start-up sequence lives in app/startup.cpp.
#include "app/startup.h"

int main(int argc, char** argv) { bw::start_and_serve(argc, argv); }
