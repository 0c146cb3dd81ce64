// VELK Wallet entry point.
#include "startup/run_app.hpp"

int main(int argc, char** argv) { return velk::startup::run_app(argc, argv); }
