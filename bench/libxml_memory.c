/* libxml2 alone, the baseline of the peak-memory comparison of the request
 * document: reads the document file into memory, compiles the schema, parses
 * the bytes and validates the tree, as the component's callers would.
 *   libxml_memory SCHEMA FILE */
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <stdio.h>
#include <stdlib.h>

static void Quiet(void* context, xmlErrorPtr error) {
  (void)context;
  (void)error;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: libxml_memory SCHEMA FILE\n");
    return 2;
  }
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
  xmlDocPtr doc = xmlReadMemory(bytes, (int)size, NULL, NULL, XML_PARSE_NONET);
  const int result = doc != NULL ? xmlSchemaValidateDoc(validator, doc) : -1;
  xmlFreeDoc(doc);
  xmlSchemaFreeValidCtxt(validator);
  xmlSchemaFree(schema);
  free(bytes);
  printf("%ld bytes, validation %d\n", size, result);
  return result == 0 ? 0 : 1;
}
