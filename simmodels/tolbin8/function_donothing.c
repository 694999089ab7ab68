// The one hand-written source of tolbin8, included by its generated "functions.c" after the
// constraint guards. Its controller writes donothing() and a line end to the console at
// every impact, so the result must be printable: an empty text, which leaves an empty line.
inline const char* donothing(){
return "";
}//donothing
