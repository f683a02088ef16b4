/* Start-up program of scaled.tnx. */
double gainValue;
int main() {
    gainValue = 21;
    return 0;
}
