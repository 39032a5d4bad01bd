// One card of the training column: a reference PDF and the spreadsheet that
// a person filled in from it.
export interface TrainingSample {
  id: string;
  pdf: File | null;
  excel: File | null;
}

// Up to nine random characters of 0-9 and a-z: the first nine digits after
// the point of a random fraction written in base 36.
export const newSampleId = (random: () => number = Math.random) => random().toString(36).substring(2, 11);

export const newSample = (): TrainingSample => ({ id: newSampleId(), pdf: null, excel: null });

// Removes the sample with that id, but never the last one.
export function withoutSample(samples: readonly TrainingSample[], id: string): TrainingSample[] {
  return samples.length > 1 ? samples.filter((s) => s.id !== id) : [...samples];
}
