#pragma once
// The records JSON facade: FromJson<T>(text) -> Result<T>, ReadJson(text, target),
// ToJson(value) -> text. See reader.h and writer.h for the rules.
#include "records/reader.h"
#include "records/writer.h"
