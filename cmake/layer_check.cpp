// Linked with one layer's library whole: it builds only when that layer
// needs nothing from the layers above it. Never run.
int main() { return 0; }
