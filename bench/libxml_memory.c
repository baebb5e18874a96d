/* libxml2 alone, the baseline of the peak-memory comparison of the request
 * document: reads the document file into memory, compiles the schema and
 * validates the bytes as it parses them, no tree built (the baseline); with
 * "tree", parses the bytes into a tree and validates the tree.
 *   libxml_memory SCHEMA FILE [tree] */
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Quiet(void* context, xmlErrorPtr error) {
  (void)context;
  (void)error;
}

/* The part of the bytes not yet handed to the parser. */
struct Unread {
  const char* at;
  size_t left;
};
static int Read(void* context, char* out, int length) {
  struct Unread* unread = context;
  const size_t n = unread->left < (size_t)length ? unread->left : (size_t)length;
  memcpy(out, unread->at, n);
  unread->at += n;
  unread->left -= n;
  return (int)n;
}
static int Close(void* context) {
  (void)context;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "tree") != 0)) {
    fprintf(stderr, "usage: libxml_memory SCHEMA FILE [tree]\n");
    return 2;
  }
  const int tree = argc == 4;
  FILE* file = fopen(argv[2], "rb");
  if (file == NULL) return 1;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  char* bytes = malloc(size > 0 ? (size_t)size : 1);
  const size_t read = bytes != NULL ? fread(bytes, 1, (size_t)size, file) : 0;
  fclose(file);
  if (read != (size_t)size) return 1;

  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(argv[1]);
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (schema == NULL) return 1;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(validator, Quiet, NULL);
  int result = -1;
  if (tree) {
    xmlDocPtr doc = xmlReadMemory(bytes, (int)size, NULL, NULL, XML_PARSE_NONET);
    result = doc != NULL ? xmlSchemaValidateDoc(validator, doc) : -1;
    xmlFreeDoc(doc);
  } else {
    /* An empty SAX2 handler: with none the parser builds a tree. The bytes
     * go through a callback: a static buffer of them makes libxml2 2.9 refuse
     * valid documents, and a memory buffer copies them. The input buffer is
     * the validator's to free. */
    struct Unread unread = {bytes, (size_t)size};
    xmlSAXHandler events;
    memset(&events, 0, sizeof events);
    events.initialized = XML_SAX2_MAGIC;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(Read, Close, &unread, XML_CHAR_ENCODING_NONE);
    result = input != NULL
                 ? xmlSchemaValidateStream(validator, input, XML_CHAR_ENCODING_NONE, &events, NULL)
                 : -1;
  }
  xmlSchemaFreeValidCtxt(validator);
  xmlSchemaFree(schema);
  free(bytes);
  printf("%ld bytes, validation %d\n", size, result);
  return result == 0 ? 0 : 1;
}
