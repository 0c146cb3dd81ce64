// VELK Wallet entry point.
#include "startup/run_app.hpp"

int main(int argc, char** argv) { return velk::shell::run_app(argc, argv); }
