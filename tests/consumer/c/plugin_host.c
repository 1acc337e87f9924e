/* Loads the plug-in given as argument and prints its pixel as the example host does. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  typedef int (*pixel_function)(unsigned char*);
  unsigned char bgrx[4] = {0, 0, 0, 0};
  pixel_function pixel;
  void* plugin;
  if (argc != 2) return 2;
  plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  *(void**)&pixel = dlsym(plugin, "plugin_pixel");
  if (pixel == NULL || pixel(bgrx) != 0) return 1;
  printf("plug-in: pixel (10, 10) is blue %d, green %d, red %d\n", bgrx[0], bgrx[1], bgrx[2]);
  dlclose(plugin);
  return 0;
}
