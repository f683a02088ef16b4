/* Start-up program of startup_loop.tnx: main never returns. */
int main() {
    int n = 0;
    while (1)
        n = n + 1;
    return n;
}
