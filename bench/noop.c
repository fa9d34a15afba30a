/* The floor for a run that has nothing to change: a static program that
 * exits at once. Built with the same compiler and C library as the tool, so
 * its start-up, size and memory are what any static program here pays. */
int main(void)
{
    return 0;
}
