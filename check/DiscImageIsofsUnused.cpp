// The ISO 9660 library's static archive refers to ACL and jigdo functions that only its
// writing and its copying of local files use. The image reader calls neither; these
// stand-ins keep the program free of libacl and libjte (it needs only the C library).

#include <cerrno>
#include <cstddef>

extern "C" {

void* acl_get_file(const char*, int) {
    errno = ENOTSUP;
    return nullptr;
}
int acl_set_file(const char*, int, void*) {
    errno = ENOTSUP;
    return -1;
}
void* acl_from_text(const char*) {
    errno = ENOTSUP;
    return nullptr;
}
char* acl_to_text(void*, long*) {
    errno = ENOTSUP;
    return nullptr;
}
int acl_free(void*) { return 0; }

// Asked at the library's start: "compatible", so that it starts.
int libjte__is_compatible(int, int, int, int) { return 1; }
int libjte_begin_data_file(void*, char*, int, long long) { return 0; }
int libjte_end_data_file(void*) { return 0; }
char* libjte_get_next_message(void*) { return nullptr; }
int libjte_show_data_chunk(void*, void*, int, int) { return 0; }
int libjte_write_footer(void*) { return 0; }
int libjte_write_header(void*) { return 0; }

}  // extern "C"
