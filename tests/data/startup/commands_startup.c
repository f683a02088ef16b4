/* Start-up program of commands.tnx: a command that succeeds. */
double status;
int main() {
    status = system("true");
    return 0;
}
