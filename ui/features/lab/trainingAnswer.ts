import { isJsonObject } from '../../data/records';
import { INVALID_SERVER_RESPONSE, SYNCHRONIZATION_ERROR, TRAINING_REFUSED } from './texts';

// What a training request's body says, checked in this order: JSON at all,
// then `success` false or an `error`, then `status` "error", then the model's
// text (`choices[0].message.content`, "{}" when any link is missing or the
// text is empty).
export type TrainingAnswer = { kind: 'content'; content: string } | { kind: 'non-json' } | { kind: 'refused'; text: string };

const nonEmptyText = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const isSet = (value: unknown) => value !== undefined && value !== null && value !== '' && value !== false;

function modelText(choices: unknown): unknown {
  if (!Array.isArray(choices)) return undefined;
  const first: unknown = choices[0];
  if (!isJsonObject(first) || !isJsonObject(first.message)) return undefined;
  return first.message.content;
}

export function readTrainingAnswer(body: string): TrainingAnswer {
  let answer: unknown;
  try {
    answer = JSON.parse(body);
  } catch {
    return { kind: 'non-json' };
  }
  // JSON that is not an object (null, a list, a number) carries no answer.
  if (!isJsonObject(answer)) return { kind: 'refused', text: INVALID_SERVER_RESPONSE };
  if (answer.success === false || isSet(answer.error)) {
    return { kind: 'refused', text: nonEmptyText(answer.error) ?? nonEmptyText(answer.message) ?? TRAINING_REFUSED };
  }
  if (answer.status === 'error') return { kind: 'refused', text: nonEmptyText(answer.message) ?? SYNCHRONIZATION_ERROR };
  const content = modelText(answer.choices);
  if (content === undefined || content === null || content === '') return { kind: 'content', content: '{}' };
  // A model text of another type breaks the wire contract: refused like a
  // broken answer rather than stored.
  if (typeof content !== 'string') return { kind: 'refused', text: INVALID_SERVER_RESPONSE };
  return { kind: 'content', content };
}
