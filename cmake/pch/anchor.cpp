// Only here so the shared precompiled header has a program to belong to.
int main() {
  return 0;
}
