// Program entry: the start-up sequence lives in app/startup.cpp.
int main() { return 0; }
