// VELK Wallet entry point. The desktop shell is started from here.
int main() { return 0; }
