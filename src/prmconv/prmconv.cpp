// Placeholder until the converter is built.
int main() { return 0; }
