/* The floor of every whole-process comparison: open a capture and read it
 * with pcap_next_ex to the end, nothing else. Prints the frame count to
 * stderr so a run can be checked. */
#include <pcap/pcap.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pcap_read_loop FILE\n");
        return 2;
    }
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* capture = pcap_open_offline(argv[1], error);
    if (!capture) {
        fprintf(stderr, "pcap_read_loop: %s\n", error);
        return 1;
    }
    struct pcap_pkthdr* header;
    const u_char* data;
    unsigned long long frames = 0;
    int status;
    while ((status = pcap_next_ex(capture, &header, &data)) == 1) ++frames;
    if (status == PCAP_ERROR) {
        fprintf(stderr, "pcap_read_loop: %s\n", pcap_geterr(capture));
        pcap_close(capture);
        return 1;
    }
    pcap_close(capture);
    fprintf(stderr, "%llu frames\n", frames);
    return 0;
}
